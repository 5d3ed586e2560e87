! aceops: the Fortran view of libaceops.
!
! Conventions:
!   - every type is bind(C) and mirrors include/aceops/aceops.h byte for byte;
!     byte ranges the library never touches are padding (host_bytes_<offset>);
!   - integers and logicals are integer(c_int32_t), logicals 0 = false;
!   - array components are descriptors (ArrayDescriptor1/2/3), not Fortran
!     arrays: fill the input ones with describe(), read the operators through
!     the pointer functions below, which carry the library's lower bounds;
!   - operator entries are complex(c_float_complex), frames real(c_float);
!     first index fastest, term indices 1..term count in the library's
!     packed order, directions -1..direction count + 2, child octants 0..7.
!   - what every field means: docs/records.md.
module aceops
    use, intrinsic :: iso_c_binding, only: c_ptr, c_null_ptr, c_associated, c_loc, &
        c_f_pointer, c_char, c_double, c_float, c_float_complex, c_int8_t, &
        c_int32_t, c_int64_t, c_intptr_t
    implicit none
    private

    public :: ArrayDimension, ArrayDescriptor1, ArrayDescriptor2, ArrayDescriptor3
    public :: TreeGeometry, BoxRanges, LevelTable, FmmSettings
    public :: OperatorBlock, BoxExpansion, AceOperators, BoxWaves, FmmOperators
    public :: ACE_ALGORITHM_1, ACE_ALGORITHM_3_1, FMM_ACE_ALGORITHM_1, FMM_ACE_ALGORITHM_3
    public :: aceops_hostrt_live_blocks
    public :: ACEOPS_FLAG_ALLOCATED
    public :: ace_term_count, describe, is_allocated
    public :: translation_op, upward_shift_op, downward_shift_op, box_part
    public :: ace_to_wave_table, wave_to_ace_table, frame_table

    ! Bit of a descriptor's flags word that says it holds storage.
    integer(c_int64_t), parameter :: ACEOPS_FLAG_ALLOCATED = 1_c_int64_t

    ! ---- Array descriptors ------------------------------------------------

    type, bind(C) :: ArrayDimension
        integer(c_int64_t) :: extent = 0 ! number of index values
        integer(c_int64_t) :: stride = 0 ! bytes between neighbouring elements
        integer(c_int64_t) :: lower = 0  ! first index value
    end type ArrayDimension

    ! Element (i_1..i_rank) lies at base + sum (i_d - lower_d) * stride_d.
    type, bind(C) :: ArrayDescriptor1
        type(c_ptr) :: base = c_null_ptr
        integer(c_int64_t) :: element_length = 0
        integer(c_int64_t) :: offset = 0
        integer(c_int64_t) :: flags = 0
        integer(c_int64_t) :: rank = 1
        integer(c_int64_t) :: reserved = 0
        type(ArrayDimension) :: dim(1)
    end type ArrayDescriptor1

    type, bind(C) :: ArrayDescriptor2
        type(c_ptr) :: base = c_null_ptr
        integer(c_int64_t) :: element_length = 0
        integer(c_int64_t) :: offset = 0
        integer(c_int64_t) :: flags = 0
        integer(c_int64_t) :: rank = 2
        integer(c_int64_t) :: reserved = 0
        type(ArrayDimension) :: dim(2)
    end type ArrayDescriptor2

    type, bind(C) :: ArrayDescriptor3
        type(c_ptr) :: base = c_null_ptr
        integer(c_int64_t) :: element_length = 0
        integer(c_int64_t) :: offset = 0
        integer(c_int64_t) :: flags = 0
        integer(c_int64_t) :: rank = 3
        integer(c_int64_t) :: reserved = 0
        type(ArrayDimension) :: dim(3)
    end type ArrayDescriptor3

    ! ---- Input records (read only by the library) -------------------------

    type, bind(C) :: TreeGeometry
        integer(c_int8_t) :: host_bytes_0(48) = 0
        real(c_double) :: box_edge = 0 ! edge of a box at finest_level
        integer(c_int8_t) :: host_bytes_56(4) = 0
        integer(c_int32_t) :: finest_level = 0
        integer(c_int8_t) :: host_bytes_64(344) = 0
        type(ArrayDescriptor2) :: box_coordinates ! (row, axis) int32 grid position
        integer(c_int8_t) :: host_bytes_504(360) = 0
        integer(c_int32_t) :: near_width = 0 ! near when within this many grid steps
        integer(c_int8_t) :: host_bytes_868(4) = 0
    end type TreeGeometry

    type, bind(C) :: BoxRanges
        integer(c_int32_t) :: root_level = 0
        integer(c_int8_t) :: host_bytes_4(12) = 0
        type(ArrayDescriptor1) :: first_box        ! int32 by level
        type(ArrayDescriptor1) :: last_box         ! int32 by level
        type(ArrayDescriptor2) :: first_descendant ! int32 (box, level)
        type(ArrayDescriptor2) :: last_descendant  ! int32 (box, level)
        type(ArrayDescriptor1) :: coordinate_row   ! int32 by box
        type(ArrayDescriptor1) :: first_item_a     ! int32 by box
        type(ArrayDescriptor1) :: last_item_a
        type(ArrayDescriptor1) :: first_item_b
        type(ArrayDescriptor1) :: last_item_b
        integer(c_int8_t) :: host_bytes_712(256) = 0
        type(ArrayDescriptor2) :: pair_boxes ! int32 (pair, 1 = receiving | 2 = partner)
        type(ArrayDescriptor1) :: first_pair ! int32 by level
        type(ArrayDescriptor1) :: last_pair  ! int32 by level
    end type BoxRanges

    type, bind(C) :: LevelTable
        integer(c_int8_t) :: host_bytes_0(4) = 0
        integer(c_int32_t) :: fmm_level = 0
        integer(c_int32_t) :: enabled = 0
        integer(c_int8_t) :: host_bytes_12(8) = 0
        integer(c_int32_t) :: theta_count = 0
        type(ArrayDescriptor1) :: theta ! real*8, radians from +z
        integer(c_int32_t) :: phi_count = 0
        integer(c_int8_t) :: host_bytes_100(4) = 0
        type(ArrayDescriptor1) :: phi             ! real*8, radians from +x towards +y
        type(ArrayDescriptor1) :: direction_count ! int32 by level
        integer(c_int8_t) :: host_bytes_248(960) = 0
        type(ArrayDescriptor1) :: wave_flag_1 ! int32 by box; exactly 1 = store
        type(ArrayDescriptor1) :: wave_flag_2
        type(ArrayDescriptor1) :: wave_flag_3
        type(ArrayDescriptor1) :: wave_flag_4
    end type LevelTable

    type, bind(C) :: FmmSettings
        integer(c_int8_t) :: host_bytes_0(8) = 0
        integer(c_int32_t) :: enabled = 0
        integer(c_int32_t) :: order = 0      ! P
        integer(c_int32_t) :: term_count = 0 ! supplied by the host: ace_term_count(order)
    end type FmmSettings

    ! ---- Operator records (written by set-up, freed by release) -----------

    ! op(term, term, translation | octant), complex*8
    type, bind(C) :: OperatorBlock
        type(ArrayDescriptor3) :: op
    end type OperatorBlock

    ! Three complex*8 vectors over 1..term_count.
    type, bind(C) :: BoxExpansion
        type(ArrayDescriptor1) :: part1
        type(ArrayDescriptor1) :: part2
        type(ArrayDescriptor1) :: part3
    end type BoxExpansion

    type, bind(C) :: AceOperators
        integer(c_int32_t) :: first_level = 0
        integer(c_int32_t) :: last_level = 0
        integer(c_int32_t) :: enabled = 0
        integer(c_int32_t) :: order = 0      ! P
        integer(c_int32_t) :: term_count = 0 ! written by set-up
        integer(c_int8_t) :: host_bytes_20(4) = 0
        type(ArrayDescriptor1) :: translations ! OperatorBlock by level
        integer(c_int8_t) :: host_bytes_96(864) = 0
        type(ArrayDescriptor1) :: upward_shifts   ! OperatorBlock by parent level
        type(ArrayDescriptor1) :: downward_shifts ! OperatorBlock by parent level
        type(ArrayDescriptor1) :: outgoing_a      ! BoxExpansion by box
        type(ArrayDescriptor1) :: incoming_a
        type(ArrayDescriptor1) :: outgoing_b
        type(ArrayDescriptor1) :: incoming_b
        type(ArrayDescriptor1) :: has_outgoing_a ! int32 by box, 1 = element built
        type(ArrayDescriptor1) :: has_incoming_a
        type(ArrayDescriptor1) :: has_outgoing_b
        type(ArrayDescriptor1) :: has_incoming_b
    end type AceOperators

    ! Three complex*8 vectors over the directions -1..direction count + 2.
    type, bind(C) :: BoxWaves
        type(ArrayDescriptor1) :: part1
        type(ArrayDescriptor1) :: part2
        type(ArrayDescriptor1) :: part3
    end type BoxWaves

    type, bind(C) :: FmmOperators
        type(ArrayDescriptor3) :: ace_to_wave ! (direction, position, octant)
        type(ArrayDescriptor3) :: wave_to_ace ! (position, direction, octant)
        type(ArrayDescriptor2) :: unit_r      ! (direction, axis) real*4
        type(ArrayDescriptor2) :: unit_x
        type(ArrayDescriptor2) :: unit_theta
        type(ArrayDescriptor2) :: unit_y
        type(ArrayDescriptor2) :: unit_phi
        type(ArrayDescriptor2) :: unit_z
        type(ArrayDescriptor1) :: waves_1 ! BoxWaves by box of the FMM level
        type(ArrayDescriptor1) :: waves_2
        type(ArrayDescriptor1) :: waves_3
        type(ArrayDescriptor1) :: waves_4
    end type FmmOperators

    ! ---- Entry points ------------------------------------------------------
    ! A record whose enabled switch is 0 makes the call return without effect.
    ! The method is read as exactly ten characters: pass 'TRELK     ' (or a
    ! character(len=10) variable) to make the first level a pair-list level.

    interface
        subroutine ACE_ALGORITHM_1(k, geometry, tree, ops, method) bind(C, name="ACE_ALGORITHM_1")
            import :: c_double, c_char, TreeGeometry, BoxRanges, AceOperators
            real(c_double), intent(in) :: k
            type(TreeGeometry), intent(in) :: geometry
            type(BoxRanges), intent(in) :: tree
            type(AceOperators), intent(inout) :: ops
            character(kind=c_char), intent(in) :: method(10)
        end subroutine ACE_ALGORITHM_1

        subroutine ACE_ALGORITHM_3_1(tree, ops) bind(C, name="ACE_ALGORITHM_3_1")
            import :: BoxRanges, AceOperators
            type(BoxRanges), intent(in) :: tree
            type(AceOperators), intent(inout) :: ops
        end subroutine ACE_ALGORITHM_3_1

        subroutine FMM_ACE_ALGORITHM_1(k, geometry, tree, level, settings, ops) &
            bind(C, name="FMM_ACE_ALGORITHM_1")
            import :: c_double, TreeGeometry, BoxRanges, LevelTable, FmmSettings, FmmOperators
            real(c_double), intent(in) :: k
            type(TreeGeometry), intent(in) :: geometry
            type(BoxRanges), intent(in) :: tree
            type(LevelTable), intent(in) :: level
            type(FmmSettings), intent(in) :: settings
            type(FmmOperators), intent(inout) :: ops
        end subroutine FMM_ACE_ALGORITHM_1

        subroutine FMM_ACE_ALGORITHM_3(tree, level, settings, ops) &
            bind(C, name="FMM_ACE_ALGORITHM_3")
            import :: BoxRanges, LevelTable, FmmSettings, FmmOperators
            type(BoxRanges), intent(in) :: tree
            type(LevelTable), intent(in) :: level
            type(FmmSettings), intent(in) :: settings
            type(FmmOperators), intent(inout) :: ops
        end subroutine FMM_ACE_ALGORITHM_3

        ! Blocks of the stand-in run time (libaceops_hostrt) not yet freed.
        function aceops_hostrt_live_blocks() bind(C, name="aceops_hostrt_live_blocks") &
            result(count)
            import :: c_int64_t
            integer(c_int64_t) :: count
        end function aceops_hostrt_live_blocks
    end interface

    ! describe(descriptor, array): point an input descriptor at a host array,
    ! any bounds, any strides (array sections are fine).
    interface describe
        module procedure describe_int32_vector, describe_int32_matrix, describe_real64_vector
    end interface describe

    interface is_allocated
        module procedure is_allocated_1, is_allocated_2, is_allocated_3
    end interface is_allocated

    integer(c_int64_t), parameter :: COMPLEX_BYTES = 8, REAL_BYTES = 4, INT32_BYTES = 4
    integer(c_int64_t), parameter :: BLOCK_BYTES = 120, STORE_BYTES = 216

contains

    ! The term count T(P), the number of expansion terms of orders 0..P; 0 for P < 0.
    elemental function ace_term_count(order) result(n)
        integer(c_int32_t), intent(in) :: order
        integer(c_int32_t) :: n
        n = 0
        if (order >= 0) n = (order + 1) * (order + 2) * (order + 3) / 6
    end function ace_term_count

    ! ---- Operator views: disassociated where nothing is there -------------

    ! translations(level)%op as op(1:term count, 1:term count, pair | offset number).
    function translation_op(ops, level) result(op)
        type(AceOperators), intent(in) :: ops
        integer, intent(in) :: level
        complex(c_float_complex), pointer :: op(:, :, :)
        op => block_op(ops%translations, level)
    end function translation_op

    ! upward_shifts(parent level)%op as op(1:term count, 1:term count, 0:7 child octant).
    function upward_shift_op(ops, level) result(op)
        type(AceOperators), intent(in) :: ops
        integer, intent(in) :: level
        complex(c_float_complex), pointer :: op(:, :, :)
        op => block_op(ops%upward_shifts, level)
    end function upward_shift_op

    ! downward_shifts(parent level)%op as op(1:term count, 1:term count, 0:7 child octant).
    function downward_shift_op(ops, level) result(op)
        type(AceOperators), intent(in) :: ops
        integer, intent(in) :: level
        complex(c_float_complex), pointer :: op(:, :, :)
        op => block_op(ops%downward_shifts, level)
    end function downward_shift_op

    ! Part 1..3 of one box of a per-box store, e.g.
    !   box_part(ops%outgoing_a, ops%has_outgoing_a, b, 1)  -> (1:term count)
    !   box_part(fmm%waves_1, level%wave_flag_1, b, 2)      -> (-1:direction count + 2)
    ! Disassociated unless flags(box) is exactly 1: an unflagged element's
    ! descriptors hold whatever the allocator left there.
    function box_part(store, flags, box, part) result(values)
        type(ArrayDescriptor1), intent(in) :: store, flags
        integer, intent(in) :: box, part
        complex(c_float_complex), pointer :: values(:)
        type(BoxExpansion), pointer :: element
        integer(c_int32_t), pointer :: flag
        type(c_ptr) :: at

        nullify (values)
        if (part < 1 .or. part > 3 .or. store%element_length /= STORE_BYTES) return
        at = element_in_range(flags, int(box, c_int64_t))
        if (.not. c_associated(at)) return
        call c_f_pointer(at, flag)
        if (flag /= 1) return
        at = element_in_range(store, int(box, c_int64_t))
        if (.not. c_associated(at)) return
        call c_f_pointer(at, element)
        select case (part)
        case (1)
            values => complex_vector(element%part1)
        case (2)
            values => complex_vector(element%part2)
        case default
            values => complex_vector(element%part3)
        end select
    end function box_part

    ! ace_to_wave(-1:direction count + 2, 1:term count, 0:7)
    !   = (direction, packed position, child octant).
    function ace_to_wave_table(ops) result(table)
        type(FmmOperators), intent(in) :: ops
        complex(c_float_complex), pointer :: table(:, :, :)
        table => complex_array3(ops%ace_to_wave)
    end function ace_to_wave_table

    ! wave_to_ace(1:term count, -1:direction count + 2, 0:7)
    !   = (packed position, direction, child octant).
    function wave_to_ace_table(ops) result(table)
        type(FmmOperators), intent(in) :: ops
        complex(c_float_complex), pointer :: table(:, :, :)
        table => complex_array3(ops%wave_to_ace)
    end function wave_to_ace_table

    ! One of the six frame tables, e.g. frame_table(fmm%unit_r)
    !   -> (-1:direction count + 2, 1:3).
    function frame_table(frame) result(table)
        type(ArrayDescriptor2), intent(in) :: frame
        real(c_float), pointer :: table(:, :)
        integer(c_int64_t) :: e(2)
        real(c_float), pointer :: flat(:, :)

        nullify (table)
        e = frame%dim%extent
        if (.not. contiguous_as_allocated(frame%base, frame%element_length, REAL_BYTES, &
                                          frame%dim%extent, frame%dim%stride)) return
        call c_f_pointer(frame%base, flat, e)
        table(frame%dim(1)%lower:, frame%dim(2)%lower:) => flat
    end function frame_table

    ! ---- Descriptor state --------------------------------------------------

    logical function is_allocated_1(descriptor)
        type(ArrayDescriptor1), intent(in) :: descriptor
        is_allocated_1 = iand(descriptor%flags, ACEOPS_FLAG_ALLOCATED) /= 0
    end function is_allocated_1

    logical function is_allocated_2(descriptor)
        type(ArrayDescriptor2), intent(in) :: descriptor
        is_allocated_2 = iand(descriptor%flags, ACEOPS_FLAG_ALLOCATED) /= 0
    end function is_allocated_2

    logical function is_allocated_3(descriptor)
        type(ArrayDescriptor3), intent(in) :: descriptor
        is_allocated_3 = iand(descriptor%flags, ACEOPS_FLAG_ALLOCATED) /= 0
    end function is_allocated_3

    ! ---- Describing host arrays --------------------------------------------
    ! The pointer dummies keep the actual's bounds (a whole array or a pointer
    ! to a section); the actual needs the target attribute.

    subroutine describe_int32_vector(descriptor, array)
        type(ArrayDescriptor1), intent(out) :: descriptor
        integer(c_int32_t), pointer, intent(in) :: array(:)
        integer :: l
        l = lbound(array, 1)
        descriptor%element_length = INT32_BYTES
        descriptor%dim(1) = dimension_of(size(array), l, INT32_BYTES)
        if (size(array) == 0) return
        call mark_described(descriptor%base, descriptor%flags, c_loc(array(l)))
        if (size(array) > 1) descriptor%dim(1)%stride = distance(c_loc(array(l)), c_loc(array(l + 1)))
    end subroutine describe_int32_vector

    subroutine describe_real64_vector(descriptor, array)
        type(ArrayDescriptor1), intent(out) :: descriptor
        real(c_double), pointer, intent(in) :: array(:)
        integer(c_int64_t), parameter :: bytes = 8
        integer :: l
        l = lbound(array, 1)
        descriptor%element_length = bytes
        descriptor%dim(1) = dimension_of(size(array), l, bytes)
        if (size(array) == 0) return
        call mark_described(descriptor%base, descriptor%flags, c_loc(array(l)))
        if (size(array) > 1) descriptor%dim(1)%stride = distance(c_loc(array(l)), c_loc(array(l + 1)))
    end subroutine describe_real64_vector

    subroutine describe_int32_matrix(descriptor, array)
        type(ArrayDescriptor2), intent(out) :: descriptor
        integer(c_int32_t), pointer, intent(in) :: array(:, :)
        integer :: l1, l2
        l1 = lbound(array, 1)
        l2 = lbound(array, 2)
        descriptor%element_length = INT32_BYTES
        descriptor%dim(1) = dimension_of(size(array, 1), l1, INT32_BYTES)
        descriptor%dim(2) = dimension_of(size(array, 2), l2, INT32_BYTES * size(array, 1))
        if (size(array) == 0) return
        call mark_described(descriptor%base, descriptor%flags, c_loc(array(l1, l2)))
        if (size(array, 1) > 1) &
            descriptor%dim(1)%stride = distance(c_loc(array(l1, l2)), c_loc(array(l1 + 1, l2)))
        if (size(array, 2) > 1) &
            descriptor%dim(2)%stride = distance(c_loc(array(l1, l2)), c_loc(array(l1, l2 + 1)))
    end subroutine describe_int32_matrix

    ! Contiguous strides, corrected by the caller from real element addresses.
    pure function dimension_of(extent, lower, stride) result(d)
        integer, intent(in) :: extent, lower
        integer(c_int64_t), intent(in) :: stride
        type(ArrayDimension) :: d
        d%extent = extent
        d%stride = stride
        d%lower = lower
    end function dimension_of

    subroutine mark_described(base, flags, first)
        type(c_ptr), intent(out) :: base
        integer(c_int64_t), intent(inout) :: flags
        type(c_ptr), intent(in) :: first
        base = first
        flags = ior(flags, ACEOPS_FLAG_ALLOCATED)
    end subroutine mark_described

    ! ---- Address arithmetic, kept in this one place ------------------------

    function distance(from, to) result(bytes)
        type(c_ptr), intent(in) :: from, to
        integer(c_int64_t) :: bytes
        bytes = int(transfer(to, 0_c_intptr_t) - transfer(from, 0_c_intptr_t), c_int64_t)
    end function distance

    ! base + (index - lower) * stride, without a range check.
    function element_at(d, index) result(at)
        type(ArrayDescriptor1), intent(in) :: d
        integer(c_int64_t), intent(in) :: index
        type(c_ptr) :: at
        integer(c_intptr_t) :: address
        address = transfer(d%base, 0_c_intptr_t) + int((index - d%dim(1)%lower) * d%dim(1)%stride, &
                                                      c_intptr_t)
        at = transfer(address, c_null_ptr)
    end function element_at

    ! The element's address, or null outside the descriptor's bounds.
    function element_in_range(d, index) result(at)
        type(ArrayDescriptor1), intent(in) :: d
        integer(c_int64_t), intent(in) :: index
        type(c_ptr) :: at
        at = c_null_ptr
        if (.not. c_associated(d%base)) return
        if (index < d%dim(1)%lower .or. index >= d%dim(1)%lower + d%dim(1)%extent) return
        at = element_at(d, index)
    end function element_in_range

    function block_op(blocks, level) result(op)
        type(ArrayDescriptor1), intent(in) :: blocks
        integer, intent(in) :: level
        complex(c_float_complex), pointer :: op(:, :, :)
        type(OperatorBlock), pointer :: block
        type(c_ptr) :: at

        nullify (op)
        if (blocks%element_length /= BLOCK_BYTES) return
        at = element_in_range(blocks, int(level, c_int64_t))
        if (.not. c_associated(at)) return
        call c_f_pointer(at, block)
        op => complex_array3(block%op)
    end function block_op

    ! The arrays the library allocates are contiguous, first index fastest;
    ! anything else (or nothing) is not mapped.
    pure logical function contiguous_as_allocated(base, element_length, bytes, extent, stride)
        type(c_ptr), intent(in) :: base
        integer(c_int64_t), intent(in) :: element_length, bytes, extent(:), stride(:)
        integer(c_int64_t) :: expected
        integer :: d
        contiguous_as_allocated = .false.
        if (.not. c_associated(base) .or. element_length /= bytes) return
        expected = bytes
        do d = 1, size(extent)
            if (extent(d) < 0) return
            if (stride(d) /= expected) return
            expected = expected * extent(d)
        end do
        contiguous_as_allocated = .true.
    end function contiguous_as_allocated

    function complex_vector(d) result(values)
        type(ArrayDescriptor1), intent(in) :: d
        complex(c_float_complex), pointer :: values(:)
        complex(c_float_complex), pointer :: flat(:)
        nullify (values)
        if (.not. contiguous_as_allocated(d%base, d%element_length, COMPLEX_BYTES, d%dim%extent, &
                                          d%dim%stride)) return
        call c_f_pointer(d%base, flat, d%dim%extent)
        values(d%dim(1)%lower:) => flat
    end function complex_vector

    function complex_array3(d) result(values)
        type(ArrayDescriptor3), intent(in) :: d
        complex(c_float_complex), pointer :: values(:, :, :)
        complex(c_float_complex), pointer :: flat(:, :, :)
        nullify (values)
        if (.not. contiguous_as_allocated(d%base, d%element_length, COMPLEX_BYTES, d%dim%extent, &
                                          d%dim%stride)) return
        call c_f_pointer(d%base, flat, d%dim%extent)
        values(d%dim(1)%lower:, d%dim(2)%lower:, d%dim(3)%lower:) => flat
    end function complex_array3

end module aceops
